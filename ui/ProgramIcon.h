#pragma once

#include <QIcon>

// The program's own icon, from the renders built into the program.
QIcon ProgramIcon();
