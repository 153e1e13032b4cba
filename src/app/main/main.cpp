#include <QApplication>
#include <QTimer>

#include "app/Application.h"
#include "platform/linux/ProcessEnd.h"

int main(int argc, char** argv) {
    vocalynx::prepareDisplayPlatform();
    QApplication qtApp(argc, argv);
    const int code = vocalynx::runApplication(qtApp);
    // The shutdown step has run; the libraries' exit-time teardown is skipped as ours is.
    vocalynx::endProcessNow(code);
}
