/*
 * Looks up decoded properties by name with a linear scan; the typed getters go through Find and
 * check the type before copying.
 */
#include "flv/AmfValue.h"

namespace Ravik {

const AmfValue* AmfValue::Find(const std::string& name) const
{
    for (const auto& property : properties) {
        if (property.first == name) {
            // Points into properties, so adding to that vector can invalidate it.
            return &property.second;
        }
    }
    return nullptr;
}

bool AmfValue::NumberOf(const std::string& name, double& value) const
{
    const AmfValue* property = Find(name);
    // A date also fills number but is refused here; on false, value stays untouched.
    if (!property || property->type != Type::number) {
        return false;
    }
    value = property->number;
    return true;
}

bool AmfValue::StringOf(const std::string& name, std::string& value) const
{
    const AmfValue* property = Find(name);
    // Long strings pass too, XML documents do not.
    if (!property || !property->IsString()) {
        return false;
    }
    value = property->text;
    return true;
}

} // namespace Ravik
