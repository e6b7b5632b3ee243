/*
 * Constructs the application, runs it and returns its exit status.
 */
#include "app/VantrelApp.h"

int main(int argc, char** argv) {
    vantrel::CVantrelApp application(argc, argv);
    return application.InitInstance();
}
