#pragma once
// The plain records that cross the areas of VrkMonitor.
#include "AddressInfo.h"
#include "CompanyInfo.h"
#include "PrintJobInfo.h"
#include "PrinterInfo.h"
#include "UserInfo.h"
