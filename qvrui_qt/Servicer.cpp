#include "Servicer.h"

Servicer::Servicer(QObject* parent) : QObject(parent) {}

Servicer::~Servicer() = default;
