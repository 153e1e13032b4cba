#include <QApplication>
#include <QTimer>

#include "app/Application.h"
#include "platform/linux/ProcessEnd.h"

int main(int argc, char** argv) {
    vocalynx::prepareDisplayPlatform();
    int code = 0;
    {
        QApplication qtApp(argc, argv);
        code = vocalynx::runApplication(qtApp);
    }
    // The shutdown step has run and the toolkit has ended its own part as before (its windows, its
    // display connection); only the libraries' exit-time teardown is skipped.
    vocalynx::endProcessNow(code);
}
