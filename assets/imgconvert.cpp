// Build-time helper for the program directory's images.
//   veska-imgconvert <in.png> <out.jpg>             a rendered PNG as JPEG
//   veska-imgconvert --svg <in.svg> W H <out.png|jpg>  an SVG drawn at W x H
// JPEG has no alpha, so a JPEG is flattened onto white. The SVG form serves
// where rsvg-convert is not at hand (Windows); it needs no display.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

namespace {

bool save(const QImage &image, const QString &path)
{
    QImage out = image;
    if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
        out = QImage(image.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawImage(0, 0, image);
    }
    return out.save(path, nullptr, 92);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool svg = argc == 6 && QLatin1String(argv[1]) == QLatin1String("--svg");
    if (argc != 3 && !svg) {
        std::fprintf(stderr, "usage: veska-imgconvert <in.png> <out.jpg>\n"
                             "       veska-imgconvert --svg <in.svg> <width> <height> <out.png|jpg>\n");
        return 2;
    }
    const char *input = svg ? argv[2] : argv[1];
    const char *output = svg ? argv[5] : argv[2];
    QImage in;
    if (svg) {
        QSvgRenderer renderer(QString::fromLocal8Bit(input));
        const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        if (renderer.isValid() && w > 0 && h > 0) {
            in = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            in.fill(Qt::transparent);
            QPainter painter(&in);
            renderer.render(&painter);
        }
    } else {
        in = QImage(QString::fromLocal8Bit(input));
    }
    if (in.isNull()) {
        std::fprintf(stderr, "veska-imgconvert: cannot read %s\n", input);
        return 1;
    }
    if (!save(in, QString::fromLocal8Bit(output))) {
        std::fprintf(stderr, "veska-imgconvert: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
