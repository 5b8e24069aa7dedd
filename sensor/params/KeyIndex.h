// The position index of the scheme store: finds the first entry with a key in
// a scheme array through a hash table instead of a scan.
//
// It holds a table of the factory slot's positions by key (the first position
// of a key that occurs twice), and which slots hold the factory slot's keys
// position by position. A slot that does not (still zeroed, or loaded from a
// file of another layout) is scanned as before, so every lookup gives the
// position the scan would.
//
// The index lives in the store's own heap block, right before the first scheme
// array (params/ParamStore.cpp), so it comes and goes with the store and costs
// the controller no member: start-up reaches its heap peak with the style
// documents, before the store is built. All zero (as the block is made) it
// marks no slot, and every lookup scans. The store's keys change only where
// it is built (buildSchemeStore) and where a slot is loaded (loadSchemeFiles);
// the index is built and marked there.
#ifndef SENSOR_KEYINDEX_H
#define SENSOR_KEYINDEX_H

#include <cstdint>

#include "KeyVal.h"
#include "SensorTypes.h"

struct KeyIndex {
    // The largest store the index covers (ISensorController::kFactoryCapacity).
    static constexpr u32 kCapacity = 150;
    // Slots beyond this many are always scanned.
    static constexpr u32 kSlots = 64;

    // Enters the factory slot's p_nEntries keys; no slot is marked yet. A
    // store longer than kCapacity leaves the index marking no slot.
    void build(const KeyVal* p_pFactory, u32 p_nEntries);
    // Marks the slot when its keys are the factory slot's, position by position,
    // and unmarks it otherwise.
    void markSlot(u32 p_nSlot, const KeyVal* p_pSlot);

    // Position of the first entry with the key in the slot's array of
    // p_nEntries entries, or -1.
    int find(u32 p_nSlot, const KeyVal* p_pSlot, u32 p_nEntries, u32 p_nKey) const;

    // Open addressing with linear probing: at most kCapacity of kTableSize
    // cells are taken, so every probe sequence meets a free cell.
    static constexpr u32 kTableSize = 256;
    static constexpr uint8_t kFree = 0xff;

    const KeyVal* pFactory;
    u32 nEntries;
    uint64_t nMarked;
    uint8_t aCells[kTableSize];
};

// The scan the index replaces: position of the first entry with the key, or -1.
int scanForKey(const KeyVal* p_pKeyVal, u32 p_nKeyValSum, u32 p_nKey);

#endif
