#pragma once

#include <QIcon>

// Tool-bar pictures drawn from vector paths, so they stay sharp at any size and
// device pixel ratio. They are designed on a 20 x 20 grid for a 25 x 25 button,
// and have their own greyed drawing for QIcon::Disabled.
QIcon OpenFolderIcon();
QIcon FloppyDiskIcon();
QIcon OpenDoorIcon();
