// The 56 entry points as the recorder knows them, from the public header's family list: an index per entry, its
// exported name and what kind of call it is. Nothing here depends on the library's own sources.
#pragma once

#include <vornix/vornix.h>

namespace record {

#define VORNIX_RECORD_ENTRY_INDEX_(F, suffix) k##F##_##suffix,
#define VORNIX_RECORD_FAMILY_INDEX_(F) VORNIX_FAMILY_ENTRIES(F, VORNIX_RECORD_ENTRY_INDEX_)
enum EntryIndex { VORNIX_FAMILY_NAMES(VORNIX_RECORD_FAMILY_INDEX_) kEntryCount };
#undef VORNIX_RECORD_FAMILY_INDEX_
#undef VORNIX_RECORD_ENTRY_INDEX_

// The seven suffixes, in the header's order.
enum class Suffix { kIFInit, kIFExit, kGetType, kStorageMode, kUserMode, kSQLMode, kCalculate };

// "WLJE_SQLMode" for kWLJE_SQLMode.
[[nodiscard]] const char* EntryName(EntryIndex entry);
[[nodiscard]] Suffix SuffixOf(EntryIndex entry);
// "WLJE" and "SQLMode" for kWLJE_SQLMode.
[[nodiscard]] const char* FamilyName(EntryIndex entry);
[[nodiscard]] const char* SuffixName(EntryIndex entry);

}  // namespace record
