/*
 * Holds the one LoggingState that scopes and log calls share.
 */
#include "logging/LoggingState.h"

namespace {
LoggingState state;
}

LoggingState& loggingState() { return state; }
