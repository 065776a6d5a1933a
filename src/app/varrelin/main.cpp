// varrelin: the desktop application (main window, tray menu, ring, calibration).
#include "shell/App.h"

int main(int argc, char** argv) {
    return varrelin::runApplication(argc, argv);
}
