#include "app/StartupOptions.h"
#include "app/VantrelApp.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = vantrel::AnswerWithoutDisplay(argc, argv)) {
        return *status;
    }
    vantrel::CVantrelApp application(argc, argv);
    return application.InitInstance();
}
