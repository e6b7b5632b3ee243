// Renders the dialog's background picture, as the Qt dialog draws it, into the PNG that
// the native Windows dialog carries in its resources (res/vantrel-background.png), with
// the Windows dialog colour (COLOR_BTNFACE, 240 240 240) as the panel colour, and
// without its texts: that dialog writes them over the picture in the reader's language.
//
// Usage: render-background OUTPUT.png

#include "qt/Artwork.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-background OUTPUT.png\n");
        return 2;
    }
    const QGuiApplication application(argc, argv);
    constexpr int kButtonFace = 240;
    const QImage picture =
        vantrel::MakeBackgroundImage(QColor(kButtonFace, kButtonFace, kButtonFace), false)
            .convertToFormat(QImage::Format_RGB32);
    // The highest zlib level: the file is committed and carried in every program.
    constexpr int kSmallest = 0;
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG", kSmallest)) {
        std::fprintf(stderr, "render-background: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
