#pragma once

class QLabel;

namespace platform {

// A form gives each label a size for the font it was designed with; a
// stand-in font may run wider or taller. The label grows to show its whole
// text, to the right, and moves left only as far as it must to stay inside
// its parent's contents.
void FitLabelToText(QLabel* label);

} // namespace platform
