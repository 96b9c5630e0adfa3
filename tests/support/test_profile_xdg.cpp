#include "test_profile.h"

// The XDG variables the profile sets decide where the program keeps its settings.
QString TestProfile::expectedProgramSettingsDirectory() const {
    return settingsDirectory();
}
