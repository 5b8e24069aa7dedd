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
    clear();
    if (p_pFactory == nullptr || p_nEntries > kCapacity) return;
    for (u32 i = 0; i < p_nEntries; ++i) m_aOrder[i] = static_cast<uint8_t>(i);
    // Equal keys keep their order of position, so the first of them is found.
    std::stable_sort(m_aOrder, m_aOrder + p_nEntries,
                     [p_pFactory](uint8_t a, uint8_t b) { return p_pFactory[a].key < p_pFactory[b].key; });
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
    const uint8_t* pFirst = std::lower_bound(m_aOrder, m_aOrder + m_nEntries, p_nKey,
                                             [this](uint8_t nPos, u32 nKey) { return m_pFactory[nPos].key < nKey; });
    if (pFirst == m_aOrder + m_nEntries || m_pFactory[*pFirst].key != p_nKey) return -1;
    return *pFirst;
}
