// The position index of the scheme store (KeyIndex.h).
#include "params/KeyIndex.h"

#include <algorithm>

namespace {

u32 cellOf(u32 p_nKey) { return (p_nKey * 0x9e3779b1u) >> 24; }

}  // namespace

int scanForKey(const KeyVal* p_pKeyVal, u32 p_nKeyValSum, u32 p_nKey) {
    for (u32 i = 0; i < p_nKeyValSum; ++i) {
        if (p_pKeyVal[i].key == p_nKey) return static_cast<int>(i);
    }
    return -1;
}

void KeyIndex::build(const KeyVal* p_pFactory, u32 p_nEntries) {
    static_assert(kCapacity < kTableSize && kCapacity <= kFree, "a free cell always remains; positions fit a cell");
    nMarked = 0;
    pFactory = nullptr;
    nEntries = 0;
    if (p_pFactory == nullptr || p_nEntries > kCapacity) return;
    pFactory = p_pFactory;
    nEntries = p_nEntries;
    std::fill(aCells, aCells + kTableSize, kFree);
    for (u32 i = 0; i < p_nEntries; ++i) {
        u32 nCell = cellOf(p_pFactory[i].key);
        while (aCells[nCell] != kFree && p_pFactory[aCells[nCell]].key != p_pFactory[i].key)
            nCell = (nCell + 1) % kTableSize;
        // A key met again keeps its first position.
        if (aCells[nCell] == kFree) aCells[nCell] = static_cast<uint8_t>(i);
    }
}

void KeyIndex::markSlot(u32 p_nSlot, const KeyVal* p_pSlot) {
    if (p_nSlot >= kSlots) return;
    const uint64_t nBit = uint64_t{1} << p_nSlot;
    bool bSame = pFactory != nullptr && p_pSlot != nullptr;
    for (u32 i = 0; bSame && i < nEntries; ++i) bSame = p_pSlot[i].key == pFactory[i].key;
    nMarked = bSame ? nMarked | nBit : nMarked & ~nBit;
}

int KeyIndex::find(u32 p_nSlot, const KeyVal* p_pSlot, u32 p_nEntries, u32 p_nKey) const {
    if (p_nSlot >= kSlots || (nMarked >> p_nSlot & 1u) == 0 || p_nEntries != nEntries)
        return scanForKey(p_pSlot, p_nEntries, p_nKey);
    for (u32 nCell = cellOf(p_nKey);; nCell = (nCell + 1) % kTableSize) {
        const uint8_t nPos = aCells[nCell];
        if (nPos == kFree) return -1;
        if (pFactory[nPos].key == p_nKey) return nPos;
    }
}
