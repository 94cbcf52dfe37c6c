/*
 * Finds and replaces one entry of a loaded module's import address table. ImportSlot walks the PE
 * headers to the slot the loader filled for a named DLL and function. ImportHook writes its
 * replacement there on construction and writes the saved address back on destruction, so its
 * lifetime must cover every call meant to be redirected. Only calls through that module's table
 * are affected; other modules and GetProcAddress lookups still reach the real function.
 */
#pragma once

// Takes a function's slot in a module's import table, so that a test sees what the module
// passes to the system (the real function stays reachable through original()).

#include <windows.h>

#include <cstring>

namespace wintest {

// Returns null when the module has no import directory or does not import the DLL (names compared
// case-insensitively). It also returns null when the function is absent or imported only by
// ordinal.
inline void** ImportSlot(HMODULE module, const char* dll, const char* function) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  // The descriptor array ends with an entry whose Name is zero.
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    // OriginalFirstThunk keeps the names, while the loader has overwritten the FirstThunk entries
    // with addresses. Walking both in step pairs each name with its slot.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An ordinal import carries no name to compare, so it is skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

class ImportHook {
 public:
  ImportHook(HMODULE module, const char* dll, const char* function, void* replacement)
      : slot_(ImportSlot(module, dll, function)) {
    // When no slot was found nothing is written, and active() reports false.
    if (slot_) original_ = Swap(replacement);
  }
  ~ImportHook() {
    if (slot_) Swap(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool active() const { return slot_ != nullptr; }
  void* original() const { return original_; }

 private:
  // The slot's page is made writable for the store and then given back its previous protection.
  // Returns the address that was there before.
  void* Swap(void* value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
    void* old = *slot_;
    *slot_ = value;
    VirtualProtect(slot_, sizeof(void*), protection, &protection);
    return old;
  }

  void** slot_;
  // The loader's address for the function; it stays null unless the hook is active.
  void* original_ = nullptr;
};

}  // namespace wintest
