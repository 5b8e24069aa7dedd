// The controller's state added since 1.0.0, kept in the heap block that the
// 1.0.0 layout already holds (m_pSwitchJournal).
//
// An application constructs ISensorController in its own memory, so the
// class's size and member offsets are part of the 1.x ABI: a member appended to
// the class would be written past the end of the object of a program built
// against the 1.0.0 header. The block behind m_pSwitchJournal is made by the
// controller's constructor and freed by its destructor, both inside the
// library; it is made as a ControllerAdditions, the journal with the newer
// state beside it, and the destructor deletes it as one (SwitchJournal has no
// virtual destructor, and gains none: its layout is in the stored ABI too). A
// new member of the controller goes here.
//
// Threads: pCatalogue is touched only with the controller's mutex held (by
// getControls, getControlValues, validateParameters and setSchemeParameters);
// nStoreBuild is atomic (buildSchemeStore counts it up, the catalogue reads it).
#ifndef SENSOR_CONTROLLERADDITIONS_H
#define SENSOR_CONTROLLERADDITIONS_H

#include <atomic>
#include <memory>

#include "SensorTypes.h"
#include "client/Catalogue.h"
#include "schemes/SwitchJournal.h"

struct ControllerAdditions final : SwitchJournal {
    // The description of the controls that getControls and validateParameters
    // share, made on first use and again after a new store build (init, the
    // factory reset), a change of camera or display flag, or another answer of
    // the ISP (client/Catalogue.h).
    std::unique_ptr<CatalogueDescription> pCatalogue;
    // Builds of the scheme store so far (buildSchemeStore), which tell one
    // start's store from the next.
    std::atomic<u32> nStoreBuild{0};
};

// The additions of the controller whose journal block this is.
inline ControllerAdditions& additionsOf(const std::unique_ptr<SwitchJournal>& p_pJournal) {
    return static_cast<ControllerAdditions&>(*p_pJournal);
}

#endif
