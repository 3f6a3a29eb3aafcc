// What a program keeps resident once it has started (see resident_memory.h).
#include "resident_memory.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace corvalin {

namespace {

// True when the object's dynamic section asks for text relocations: then its read-only segments may
// hold pages the loader wrote, which must stay.
bool RelocatesText(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_DYNAMIC) continue;
    const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + ph.p_vaddr);
    for (; dyn->d_tag != DT_NULL; ++dyn) {
      if (dyn->d_tag == DT_TEXTREL) return true;
      if (dyn->d_tag == DT_FLAGS && (dyn->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

int ReleaseObject(dl_phdr_info* info, size_t, void* data) {
  auto* released = static_cast<std::size_t*>(data);
  // The vDSO is the kernel's, not a file.
  if (info->dlpi_name && std::strstr(info->dlpi_name, "linux-vdso")) return 0;
  if (RelocatesText(*info)) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t relroStart = 0, relroEnd = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_GNU_RELRO) {
      relroStart = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
      relroEnd = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    }
  }
  uintptr_t start = 0, end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Only the leading segment, read-only and all from the file.
    if (ph.p_type != PT_LOAD || ph.p_offset != 0 || ph.p_flags != PF_R || ph.p_memsz != ph.p_filesz) continue;
    start = (info->dlpi_addr + ph.p_vaddr + page - 1) & ~(page - 1);
    end = (info->dlpi_addr + ph.p_vaddr + ph.p_filesz) & ~(page - 1);
  }
  // Keep the relocated part: release only what lies before it.
  if (relroEnd > relroStart && relroStart < end && relroEnd > start) end = relroStart > start ? relroStart : start;
  // The program headers lie in the leading segment: they are all read by now, so that releasing it is
  // the last thing done for the object.
  if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) *released += end - start;
  return 0;
}

}  // namespace

std::size_t ReleaseLoaderPages() {
  std::size_t released = 0;
  dl_iterate_phdr(ReleaseObject, &released);
  return released;
}

void SettleAtRest() {
  ReleaseLoaderPages();
  malloc_trim(0);
}

}  // namespace corvalin
