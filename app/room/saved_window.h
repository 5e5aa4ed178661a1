#pragma once

#include "app/room/operation_chain.h"

#include <QRect>
#include <optional>

// What a window mode (the mini window, the annotation overlay) saves on entering, so that
// its exit can put the window back as it was.
struct SavedWindow {
    // None when they could not be read.
    std::optional<QRect> bounds;
    bool alwaysOnTop = false;
    bool resizable = true;

    // Reads the bounds, then always-on-top, then resizable. When a read fails the bounds
    // become none and the flags keep what was read before, or their previous values.
    QCoro::Task<void> read();

    // The steps that give the window back its normal form: title bar and window buttons,
    // only this workspace, the saved flags, the saved bounds (`placeWithoutBounds` when
    // there are none), the full window's minimum size, shown and focused.
    QList<OperationChain::Operation> restoreSteps(OperationChain::Operation placeWithoutBounds) const;
};
