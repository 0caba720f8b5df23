#pragma once
// One document of an order with the print options it is ordered with.
#include <QString>

struct OrderDocument {
    QString document_id;
    QString display_name;
    int size = 0;      // option code
    int duplex = 0;    // 0 one side, 1 long edge, 2 short edge
    int color = 0;
    int start_page = 1;
    int end_page = 1;
    int material = 0;  // material-type id
    int binding = 0;   // index into the provider's bindings
    int copies = 1;
};
