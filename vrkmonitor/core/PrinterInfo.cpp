/*
 * Collapses the service's device status codes into the five list states: each listed code maps to
 * 1, 2, 3 or 5, and any other code, 0 included, falls to 4.
 */
#include "PrinterInfo.h"

int mapDeviceStatus(int deviceStatus)
{
    switch (deviceStatus) {
        case 3:
        case 11:
            return 1;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 14:
        case 15:
        case 19:
            return 2;
        case 1:
        case 2:
        case 12:
            return 3;
        case -1:
        case 13:
        case 18:
            return 5;
        default:
            return 4;
    }
}
