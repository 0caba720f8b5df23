#include "QvrUIFileConfig.h"

QvrUIFileConfig::QvrUIFileConfig(QWidget* parent) : QWidget(parent) {}

QvrUIFileConfig::~QvrUIFileConfig() = default;

void QvrUIFileConfig::set_file(QvrUIFile* file) { m_file = file; }
