/* The eight material families, written once: every list of them (the enum and table of the boundary, the 56
 * entry points, the DLL's export file, the command line's list, the export check, the ABI test) is made from
 * this one. Plain preprocessor text, so that C, C++, CMake and the scripts can all read it.
 *
 * VORNIX_FAMILIES(X) calls X(name, kind, measure) per family, in the order of the entry points: kind is what
 * the family reads (Balance: the period table MMYE, Voucher: the material documents PSMMPZ, CostCentre: the
 * cost-centre documents PSMMCBPZ, Class: the class balances MMFL), measure what it sums (Amount or Quantity).
 * VORNIX_ENTRY_SUFFIXES(S) calls S(suffix) for the seven entry points of a family, in their order.
 * Append only: the order is the host's. */
#ifndef VORNIX_MATERIAL_FAMILY_LIST_H
#define VORNIX_MATERIAL_FAMILY_LIST_H

#define VORNIX_FAMILIES(X)        \
  X(WLJE, Balance, Amount)        \
  X(WLSL, Balance, Quantity)      \
  X(WLPZJE, Voucher, Amount)      \
  X(WLPZSL, Voucher, Quantity)    \
  X(WLCBJE, CostCentre, Amount)   \
  X(WLCBSL, CostCentre, Quantity) \
  X(WLFLJE, Class, Amount)        \
  X(WLFLSL, Class, Quantity)

#define VORNIX_ENTRY_SUFFIXES(S) \
  S(IFInit)                      \
  S(IFExit)                      \
  S(GetType)                     \
  S(StorageMode)                 \
  S(UserMode)                    \
  S(SQLMode)                     \
  S(Calculate)

#endif
