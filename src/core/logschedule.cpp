#include "logschedule.h"

namespace veska {

const QStringList &storedVariableOptions()
{
    static const QStringList options = QStringLiteral(
        "GHI,DHI,DNI,DHI_GC,DNI_GC,transposed_Irr,IRR2,IRR3,IRR4,IRR5,pyr1_reading,pyr1_temp,pyr1_tiltX,"
        "pyr1_tiltY,pyr1_RH,pyr2_irradiance,pyr2_temp,pyr2_tiltX,pyr2_tiltY,pyr2_RH,GPS_SATS,GPS_HDOP,"
        "GPS_VDOP,latitude,longitude,elevation,azimuth,bandAngle,calibrationValue").split(QLatin1Char(','));
    return options;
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
