// Two small COM helpers: an owning interface pointer and a callback object
// that implements one handler interface with a function.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace tessmaren::shell::win32 {

// Holds one reference; releases it when destroyed or reset.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  // Takes a new reference to p.
  static ComRef share(T* p) {
    ComRef r;
    r.p_ = p;
    if (p != nullptr) p->AddRef();
    return r;
  }

  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  // For out-parameters: releases what is held, then gives the slot.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A COM object implementing Interface (which has a static member iid and one
// method, Invoke(Args...)) by calling a function.
template <class Interface, class... Args>
class Callback final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Starts with one reference, which the caller owns.
  static ComRef<Interface> make(Function fn) {
    ComRef<Interface> ref;
    *ref.put() = new Callback(std::move(fn));
    return ref;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, Interface::iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit Callback(Function fn) : fn_(std::move(fn)) {}
  ~Callback() = default;

  Function fn_;
  std::atomic<ULONG> references_{1};
};

}  // namespace tessmaren::shell::win32
