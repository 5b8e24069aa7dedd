// The position index of the scheme store (KeyIndex.h).
#include "params/KeyIndex.h"

#include <algorithm>

int scanForKey(const KeyVal* p_pKeyVal, u32 p_nKeyValSum, u32 p_nKey) {
    for (u32 i = 0; i < p_nKeyValSum; ++i) {
        if (p_pKeyVal[i].key == p_nKey) return static_cast<int>(i);
    }
    return -1;
}

void KeyIndex::build(const KeyVal* p_pFactory, u32 p_nEntries) {
    static_assert(kCapacity < kTableSize && kCapacity <= kFree, "a free cell always remains; positions fit a cell");
    clear();
    if (p_pFactory == nullptr || p_nEntries > kCapacity) return;
    std::fill(m_aCells, m_aCells + kTableSize, kFree);
    for (u32 i = 0; i < p_nEntries; ++i) {
        u32 nCell = cellOf(p_pFactory[i].key);
        while (m_aCells[nCell] != kFree && p_pFactory[m_aCells[nCell]].key != p_pFactory[i].key)
            nCell = (nCell + 1) % kTableSize;
        // A key met again keeps its first position.
        if (m_aCells[nCell] == kFree) m_aCells[nCell] = static_cast<uint8_t>(i);
    }
    m_pFactory = p_pFactory;
    m_nEntries = p_nEntries;
}

void KeyIndex::markSlot(u32 p_nSlot, const KeyVal* p_pSlot) {
    if (p_nSlot >= kSlots) return;
    const uint64_t nBit = uint64_t{1} << p_nSlot;
    bool bSame = m_pFactory != nullptr && p_pSlot != nullptr;
    for (u32 i = 0; bSame && i < m_nEntries; ++i) bSame = p_pSlot[i].key == m_pFactory[i].key;
    m_nMarked = bSame ? m_nMarked | nBit : m_nMarked & ~nBit;
}

void KeyIndex::clear() {
    m_pFactory = nullptr;
    m_nEntries = 0;
    m_nMarked = 0;
}

int KeyIndex::find(u32 p_nSlot, const KeyVal* p_pSlot, u32 p_nEntries, u32 p_nKey) const {
    if (p_nSlot >= kSlots || (m_nMarked >> p_nSlot & 1u) == 0 || p_nEntries != m_nEntries)
        return scanForKey(p_pSlot, p_nEntries, p_nKey);
    for (u32 nCell = cellOf(p_nKey);; nCell = (nCell + 1) % kTableSize) {
        const uint8_t nPos = m_aCells[nCell];
        if (nPos == kFree) return -1;
        if (m_pFactory[nPos].key == p_nKey) return nPos;
    }
}
