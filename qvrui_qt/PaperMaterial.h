#pragma once
// One paper material a provider offers in one paper size.
#include <QString>

struct PaperMaterial {
    int id = 0;  // material-type id, also the row's material code and the price-rule key
    QString name;
};
