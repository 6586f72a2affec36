#pragma once

class QWidget;

namespace platform {

// Places a top-level window, at its current size, in the middle of the
// available area of its screen.
void CentreOnScreen(QWidget* window);

} // namespace platform
