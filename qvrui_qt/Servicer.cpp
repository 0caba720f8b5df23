/*
 * Gives Servicer its destructor, and finds a material's sizes by walking every size's materials in
 * key order.
 */
#include "Servicer.h"

Servicer::~Servicer() = default;

QVector<QString> ServicerFields::sizes_of_material(int material_id) const
{
    QVector<QString> sizes;
    for (auto it = paper_materials.cbegin(); it != paper_materials.cend(); ++it)
        for (const PaperMaterial& m : it.value())
            if (m.id == material_id) sizes.append(it.key());
    return sizes;
}
