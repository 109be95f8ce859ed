#include "logschedule.h"

#include <QHash>

namespace veska {

const QStringList &storedVariableOptions()
{
    static const QStringList options = QStringLiteral(
        "GHI,DHI,DNI,DHI_GC,DNI_GC,transposed_Irr,IRR2,IRR3,IRR4,IRR5,pyr1_reading,pyr1_temp,pyr1_tiltX,"
        "pyr1_tiltY,pyr1_RH,pyr2_irradiance,pyr2_temp,pyr2_tiltX,pyr2_tiltY,pyr2_RH,GPS_SATS,GPS_HDOP,"
        "GPS_VDOP,latitude,longitude,elevation,azimuth,bandAngle,calibrationValue").split(QLatin1Char(','));
    return options;
}

QString storedVariableName(const QString &key)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("GHI"), QStringLiteral("GHI")},
        {QStringLiteral("DHI"), QStringLiteral("DHI")},
        {QStringLiteral("DNI"), QStringLiteral("DNI")},
        {QStringLiteral("DHI_GC"), QStringLiteral("DHI, band corrected")},
        {QStringLiteral("DNI_GC"), QStringLiteral("DNI, band corrected")},
        {QStringLiteral("transposed_Irr"), QStringLiteral("Transposed Irradiance")},
        {QStringLiteral("IRR2"), QStringLiteral("Irradiance 2")},
        {QStringLiteral("IRR3"), QStringLiteral("Irradiance 3")},
        {QStringLiteral("IRR4"), QStringLiteral("Irradiance 4")},
        {QStringLiteral("IRR5"), QStringLiteral("Irradiance 5")},
        {QStringLiteral("pyr1_reading"), QStringLiteral("Pyranometer 1 Irradiance")},
        {QStringLiteral("pyr1_temp"), QStringLiteral("Pyranometer 1 Temperature")},
        {QStringLiteral("pyr1_tiltX"), QStringLiteral("Pyranometer 1 Tilt")},
        {QStringLiteral("pyr1_tiltY"), QStringLiteral("Pyranometer 1 Roll")},
        {QStringLiteral("pyr1_RH"), QStringLiteral("Pyranometer 1 RH")},
        {QStringLiteral("pyr2_irradiance"), QStringLiteral("Pyranometer 2 Irradiance")},
        {QStringLiteral("pyr2_temp"), QStringLiteral("Pyranometer 2 Temperature")},
        {QStringLiteral("pyr2_tiltX"), QStringLiteral("Pyranometer 2 Tilt")},
        {QStringLiteral("pyr2_tiltY"), QStringLiteral("Pyranometer 2 Roll")},
        {QStringLiteral("pyr2_RH"), QStringLiteral("Pyranometer 2 RH")},
        {QStringLiteral("GPS_SATS"), QStringLiteral("GPS Satellites")},
        {QStringLiteral("GPS_HDOP"), QStringLiteral("GPS HDOP")},
        {QStringLiteral("GPS_VDOP"), QStringLiteral("GPS VDOP")},
        {QStringLiteral("latitude"), QStringLiteral("Latitude")},
        {QStringLiteral("longitude"), QStringLiteral("Longitude")},
        {QStringLiteral("elevation"), QStringLiteral("Elevation")},
        {QStringLiteral("azimuth"), QStringLiteral("Azimuth")},
        {QStringLiteral("bandAngle"), QStringLiteral("Band Angle")},
        {QStringLiteral("calibrationValue"), QStringLiteral("Calibration Value")},
    };
    return names.value(key, key);
}

bool logTickDue(int &timeCount, bool &modeChangeFlag, const QString &modeLabelText, Model firstModel)
{
    if (modeChangeFlag) {
        timeCount = 0;
        modeChangeFlag = false;
        return true;
    }
    if (modeLabelText.contains(QLatin1String("RSB")) || firstModel == Model::B)
        return timeCount >= 15;
    return true;
}

void wrapLogTickCount(int &timeCount)
{
    if (timeCount >= 15)
        timeCount = 0;
}

} // namespace veska
