// The entry table, made from the public header's family list.
#include "record/entries.h"

namespace record {

namespace {

// Adjacent string literals join, so the family WLJE with the suffix SQLMode becomes the single
// literal "WLJE_SQLMode".
#define VORNIX_RECORD_ENTRY_NAME_(F, suffix) #F "_" #suffix,
#define VORNIX_RECORD_FAMILY_NAMES_(F) VORNIX_FAMILY_ENTRIES(F, VORNIX_RECORD_ENTRY_NAME_)
constexpr const char* kNames[] = {VORNIX_FAMILY_NAMES(VORNIX_RECORD_FAMILY_NAMES_)};
#undef VORNIX_RECORD_FAMILY_NAMES_
#undef VORNIX_RECORD_ENTRY_NAME_

#define VORNIX_RECORD_SUFFIX_(F, suffix) Suffix::k##suffix,
// The family argument is a mere placeholder here, as the macro uses only the suffix.
constexpr Suffix kSuffixes[] = {VORNIX_FAMILY_ENTRIES(_, VORNIX_RECORD_SUFFIX_)};
#undef VORNIX_RECORD_SUFFIX_
#define VORNIX_RECORD_SUFFIX_NAME_(F, suffix) #suffix,
constexpr const char* kSuffixNames[] = {VORNIX_FAMILY_ENTRIES(_, VORNIX_RECORD_SUFFIX_NAME_)};
#undef VORNIX_RECORD_SUFFIX_NAME_
#define VORNIX_RECORD_FAMILY_NAME_(F) #F,
constexpr const char* kFamilies[] = {VORNIX_FAMILY_NAMES(VORNIX_RECORD_FAMILY_NAME_)};
#undef VORNIX_RECORD_FAMILY_NAME_
constexpr int kSuffixCount = sizeof kSuffixes / sizeof kSuffixes[0];

static_assert(sizeof kNames / sizeof kNames[0] == kEntryCount);
// The look-ups below split an index by division, which holds only while every family has the same
// kSuffixCount entries, laid out family by family.
static_assert(sizeof kFamilies / sizeof kFamilies[0] * kSuffixCount == kEntryCount);
static_assert(kSuffixCount == 7, "Suffix lists the header's seven entry points of a family");

}  // namespace

const char* EntryName(EntryIndex entry) { return kNames[entry]; }

// With seven suffixes, entry 9 has remainder 2, which is kGetType, and quotient 1, the second
// family. The entry must be below kEntryCount, as no range is checked.
Suffix SuffixOf(EntryIndex entry) { return kSuffixes[entry % kSuffixCount]; }

const char* FamilyName(EntryIndex entry) { return kFamilies[entry / kSuffixCount]; }

const char* SuffixName(EntryIndex entry) { return kSuffixNames[entry % kSuffixCount]; }

}  // namespace record
