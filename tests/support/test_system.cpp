/*
 * Builds without the Windows calls never report running under Wine.
 */
#include "test_system.h"

bool RunsUnderWine() {
    return false;
}
