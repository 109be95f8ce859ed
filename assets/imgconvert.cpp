// Build-time helper: turns a rendered PNG into the named image format
// (JPEG for the model pictures), flattened onto white since JPEG has no alpha.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: veska-imgconvert <in.png> <out.jpg>\n");
        return 2;
    }
    const QImage in(QString::fromLocal8Bit(argv[1]));
    if (in.isNull()) {
        std::fprintf(stderr, "veska-imgconvert: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage out(in.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        QPainter painter(&out);
        painter.drawImage(0, 0, in);
    }
    if (!out.save(QString::fromLocal8Bit(argv[2]), nullptr, 92)) {
        std::fprintf(stderr, "veska-imgconvert: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
