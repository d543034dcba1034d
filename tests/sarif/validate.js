// Validates SARIF logs against the SARIF 2.1.0 JSON schema (draft-04), as the schema's own package ships it:
//   node validate.js LOG...        exits 1 and names each log that does not conform
'use strict';
const fs = require('fs');
const Ajv = require('ajv');
const schema = require('@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json');

const ajv = new Ajv({schemaId: 'id', allErrors: true, logger: false});
ajv.addMetaSchema(require('ajv/lib/refs/json-schema-draft-04.json'));
const validate = ajv.compile(schema);
let failed = false;
for (const file of process.argv.slice(2)) {
  const log = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (!validate(log)) {
    console.error(`${file}: ${ajv.errorsText(validate.errors)}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
