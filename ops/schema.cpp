/*
 * Builds JSON Schemas from the model tables, so that presets and policies are checked against the
 * words the command line takes for a value. modelSchema makes the body for one model; presetSchema
 * puts the dialect in front of it, and presetSchemaOfAll files one such body per catalogue entry
 * under "$defs" and picks among them by the preset's "model". policySchema has a body of its own
 * but draws its allowed values from the same valueWords.
 */
#include "ops/schema.h"

#include <string>

#include "model/fields.h"
#include "ops/values.h"

namespace korvex::ops {
namespace {

using Json = nlohmann::ordered_json;

// The schema of one model without its dialect, to stand alone or in $defs.
Json modelSchema(const McuEntry& model) {
  const LayoutFamily& family = familyOf(model);
  const FamilyRows& rows = familyRows(family);
  Json names = Json::array(), rules = Json::array();
  for (const FieldRow& row : rows.fields) {
    names.push_back(row.name);
    // One rule per field: when an item's "name" is this field, its "value" must be one of the
    // field's words. The condition needs "required" because "properties" also passes when the key
    // is absent; without it an item lacking a name would set off the rule of every field.
    rules.push_back(
        {{"if", {{"properties", {{"name", {{"const", row.name}}}}}, {"required", {"name"}}}},
         {"then", {{"properties", {{"value", {{"enum", valueWords(row)}, {"description", row.description}}}}}}}});
  }
  const Json field{
      {"type", "object"},
      {"required", {"name", "value"}},
      {"properties",
       {{"name", {{"enum", std::move(names)}, {"description", "the field, as the grid names it"}}},
        {"value", {{"type", "string"}, {"description", "one of the field's options: its text or its code"}}},
        {"code", {{"type", "integer"}, {"minimum", 0}, {"description", "the option's place in \"options\""}}},
        {"number",
         {{"type", "integer"},
          {"minimum", 0},
          {"description",
           "the number the value's code stands for (RDP 0x55 is 85, 011 is 3, an address field's address); "
           "for scripts to read: edit \"value\""}}},
        {"group", {{"type", "string"}}},
        {"options", {{"type", "array"}, {"items", {{"type", "string"}}}}},
        {"description", {{"type", "string"}}}}},
      {"additionalProperties", false},
      {"allOf", std::move(rules)}};
  // Keys not listed are refused, so a key added to what show --json prints has to be added here
  // too. The pattern of "bytes" is one hex pair and then length - 1 more, each after at least one
  // blank: a block of 16 bytes gives {15}.
  return {{"title", std::string(model.name) + " option bytes, as 'korvex-ob show --json' prints them"},
          {"type", "object"},
          {"required", {"bytes"}},
          {"properties",
           {{"$schema",
             {{"type", "string"}, {"description", "where the schema is: a URL, or a path relative to the preset"}}},
            {"model", {{"const", model.name}}},
            {"family", {{"type", "string"}}},
            {"base", {{"type", "string"}}},
            {"length", {{"type", "integer"}}},
            {"bytes",
             {{"type", "string"},
              {"pattern", "^ *[0-9A-Fa-f]{2}( +[0-9A-Fa-f]{2}){" + std::to_string(family.length - 1) + "} *$"},
              {"description", "the block's " + std::to_string(family.length) +
                                  " bytes as hex pairs separated by blanks; the fields are written over them"}}},
            {"fields", {{"type", "array"}, {"items", field}}}}},
          {"additionalProperties", false}};
}

}  // namespace

nlohmann::ordered_json presetSchema(const McuEntry& model) {
  Json schema{{"$schema", kSchemaDialect}};
  // The body has no "$schema" at its top level, so update overwrites nothing, and ordered_json
  // keeps the dialect as the first key.
  schema.update(modelSchema(model));
  return schema;
}

nlohmann::ordered_json policySchema(const McuEntry& model) {
  Json fields = Json::object();
  for (const FieldRow& row : familyRows(familyOf(model)).fields) {
    // Used twice below: a field is pinned to one word, or to an array of such words that may not
    // be empty.
    const Json one{{"enum", valueWords(row)}};
    fields[row.name] = {{"description", row.description},
                        {"anyOf", {one, {{"type", "array"}, {"minItems", 1}, {"items", one}}}}};
  }
  // The closing "anyOf" makes a policy ask for something: {} and {"valid": false} match neither
  // branch, while {"fields": {}} passes the first.
  return {{"$schema", kSchemaDialect},
          {"title", std::string(model.name) + " production policy, as 'korvex-ob check --policy' reads it"},
          {"type", "object"},
          {"properties",
           {{"$schema",
             {{"type", "string"}, {"description", "where the schema is: a URL, or a path relative to the policy"}}},
            {"model", {{"const", model.name}}},
            {"valid", {{"type", "boolean"}, {"description", "true: 'korvex-ob read' must find no problem"}}},
            {"fields", {{"type", "object"}, {"properties", std::move(fields)}, {"additionalProperties", false}}}}},
          {"additionalProperties", false},
          {"anyOf",
           {{{"required", {"fields"}}, {"properties", {{"fields", {{"type", "object"}}}}}},
            {{"required", {"valid"}}, {"properties", {{"valid", {{"const", true}}}}}}}}};
}

nlohmann::ordered_json presetSchemaOfAll() {
  Json names = Json::array(), choices = Json::array(), defs = Json::object();
  for (const McuEntry& m : McuCatalogue::entries()) {
    const std::string name(m.name);
    names.push_back(name);
    // The name goes into the JSON pointer unescaped and must equal the key set in defs below, so a
    // model name may hold no "/" or "~".
    choices.push_back({{"if", {{"properties", {{"model", {{"const", name}}}}}, {"required", {"model"}}}},
                       {"then", {{"$ref", "#/$defs/" + name}}}});
    defs[name] = modelSchema(m);
  }
  // Unknown keys are left to the chosen model's body; "additionalProperties": false here would
  // turn away "bytes", which this level does not list under "properties".
  return {{"$schema", kSchemaDialect},
          {"title", "Option bytes of any Korvex model, as 'korvex-ob show --json' prints them"},
          {"type", "object"},
          {"required", {"model", "bytes"}},
          {"properties", {{"model", {{"enum", std::move(names)}}}}},
          {"allOf", std::move(choices)},
          {"$defs", std::move(defs)}};
}

}  // namespace korvex::ops
