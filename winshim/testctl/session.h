#pragma once

#include <msiquery.h>

#include <string>
#include <vector>

namespace testctl {

struct InstallerMessage {
  INSTALLMESSAGE type;
  // Both in the ANSI code page, as a narrow log shows them.
  std::string sent;      // field 0 as the action stored it
  std::string rendered;  // the text after the installer's template rules
};

// A new installer session with no properties.
MSIHANDLE openSession();
void setProperty(MSIHANDLE session, const std::wstring& name, const std::wstring& value);
std::wstring property(MSIHANDLE session, const std::wstring& name);

const std::vector<InstallerMessage>& messages(MSIHANDLE session);
// Rendered texts of the session's INFO messages, in order.
std::vector<std::string> infoLines(MSIHANDLE session);

// Records created and not yet closed.
size_t openRecords();

// Applies the installer's template rules ([n], [\x], [~], [Property], {...})
// to `templateText`, with `fields` as fields 1..n.
std::string renderTemplate(MSIHANDLE session, const std::string& templateText,
                           const std::vector<std::string>& fields = {});

}  // namespace testctl
