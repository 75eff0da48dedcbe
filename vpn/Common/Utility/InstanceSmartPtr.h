// Holds one acquisition of a counted instance (CExecutionContext) and gives
// it back when it goes. Not copyable: one acquisition is released once.
#pragma once

template <class T>
class CInstanceSmartPtr {
 public:
  // `instance` already carries the acquisition this holder releases.
  explicit CInstanceSmartPtr(T* instance = nullptr) : instance_(instance) {}
  virtual ~CInstanceSmartPtr() {
    if (instance_) T::releaseInstance(instance_);
  }
  CInstanceSmartPtr(const CInstanceSmartPtr&) = delete;
  CInstanceSmartPtr& operator=(const CInstanceSmartPtr&) = delete;

  T* get() const { return instance_; }
  T* operator->() const { return instance_; }
  explicit operator bool() const { return instance_ != nullptr; }

 private:
  T* instance_;
};
