#include "shellstate.h"

#include "core/version.h"

namespace veska {

const QString &softwareVersion()
{
    static const QString version = QStringLiteral(VESKA_VERSION);
    return version;
}

ScreenTier screenTierFor(int width)
{
    if (width >= 1920)
        return {35, 55, 70, QStringLiteral("25px;"), QStringLiteral("200px;"), 460};
    if (width >= 1600)
        return {30, 50, 62, QStringLiteral("20px;"), QStringLiteral("200px;"), 400};
    if (width >= 1366)
        return {28, 48, 56, QStringLiteral("18px;"), QStringLiteral("180px;"), 400};
    if (width >= 1280)
        return {28, 48, 50, QStringLiteral("18px;"), QStringLiteral("180px;"), 400};
    return {28, 48, 64, QStringLiteral("18px;"), QStringLiteral("180px;"), 400};
}

double letterPixelWidthFor(int width)
{
    return width / 1600.0 * 7.75;
}

MenuStyles makeMenuStyles(const QString &menuWidth)
{
    const QString button = QStringLiteral(
        "QPushButton { min-height: 36px; %1 font-size: 16px; font-weight: 400; text-align: left; "
        "border: none; border-radius: 0px; margin: 0px; color: white; background-color: %2; }");
    const QString wide = QStringLiteral("width: 156px;");
    const QString narrow = QStringLiteral("min-width: 24px; max-width: 24px;");
    const QString blue = QStringLiteral("#0055A3");
    const QString accent = QStringLiteral("#0081E3");
    const QString row = QStringLiteral("QWidget { %1 border: none; background-color: #0055A3; }");
    const QString rowSel = QStringLiteral(
        "QWidget { %1 border-top: 5px solid #0081E3; border-bottom: 5px solid #0081E3; "
        "border-left: 4px solid white; background-color: #0081E3; }");
    const QString minWidth = QStringLiteral("min-width: ") + menuWidth;
    const QString maxWidth = QStringLiteral("max-width: 60px;");

    MenuStyles s;
    s.menuBtnsStyle = button.arg(wide, blue);
    s.menuBtnSelStyle = button.arg(wide, accent);
    s.menuBtnsStyleClps = button.arg(narrow, blue);
    s.menuBtnSelStyleClps = button.arg(narrow, accent);
    s.menuWgtStyle = row.arg(minWidth);
    s.menuWgtSelStyle = rowSel.arg(minWidth);
    s.menuWgtStyleClps = row.arg(maxWidth);
    s.menuWgtSelStyleClps = rowSel.arg(maxWidth);
    return s;
}

const QList<CurveColour> &curveColourTable()
{
    static const QList<CurveColour> table = [] {
        const char *hashes[] = {"#0333FF", "#01DE83", "#FF40FF", "#00B0FF", "#FF9400", "#C30000",
                                "#8F7CF8", "#005D34", "#F5BFFF", "#00EFDC", "#A24D10", "#810054"};
        QList<CurveColour> t;
        for (int i = 0; i < 12; ++i) {
            const QString hash = QString::fromLatin1(hashes[i]);
            t.append({QColor(hash), hash, QStringLiteral("ColorSquare%1.png").arg(i + 1)});
        }
        return t;
    }();
    return table;
}

void scheduleLogTick(MainWindowState &state, const QString &modeLabelText, Model firstModel)
{
    state.DNI_update = logTickDue(state.timeCount, state.modeChangeFlag, modeLabelText, firstModel);
}

void wrapTimeCount(MainWindowState &state)
{
    wrapLogTickCount(state.timeCount);
}

} // namespace veska
