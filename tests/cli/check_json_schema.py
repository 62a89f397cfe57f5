"""Checks JSON texts against a JSON Schema: argv[1] is the schema, each further argument a file to check.

Prints one line per file, "valid" or "invalid: <reason>"; exits 3 when the jsonschema module is missing and 4 when
the schema itself is not a valid schema."""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("the python3 jsonschema module is missing")
    sys.exit(3)

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
validator_class = jsonschema.validators.validator_for(schema)
try:
    validator_class.check_schema(schema)
except jsonschema.exceptions.SchemaError as error:
    print("the schema is not valid: " + error.message)
    sys.exit(4)
validator = validator_class(schema)
for path in sys.argv[2:]:
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except ValueError as error:
        print("invalid: not JSON: " + str(error))
        continue
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    print("valid" if not errors else "invalid: " + errors[0].message)
