// Validates customcheck's JSON documents against the published schemas: each file's document by the schema of
// its command (the error document by error.schema.json). Prints every error and exits 1 when one is invalid.
//   node validate.js SCHEMA_DIR FILE...
const fs = require("fs");
const path = require("path");
const Ajv2020 = require("ajv/dist/2020");

const [schemaDir, ...files] = process.argv.slice(2);
const ajv = new Ajv2020({allErrors: true, strict: true});
for (const name of fs.readdirSync(schemaDir).filter((n) => n.endsWith(".schema.json")).sort()) {
  ajv.addSchema(JSON.parse(fs.readFileSync(path.join(schemaDir, name), "utf8")));
}
let failed = 0;
let sarif = 0;
for (const file of files) {
  let document;
  try {
    document = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (e) {
    console.error(`${file}: not JSON: ${e.message}`);
    failed++;
    continue;
  }
  // SARIF logs have a schema of their own, which the SARIF test holds them to.
  if (document && typeof document.$schema === "string" && document.$schema.includes("sarif")) {
    sarif++;
    continue;
  }
  const kind = document && typeof document === "object" && "error" in document ? "error" : document.command;
  const validate = ajv.getSchema(`${kind}.schema.json`);
  if (!validate) {
    console.error(`${file}: no schema for a document of command '${kind}'`);
    failed++;
  } else if (!validate(document)) {
    console.error(`${file}: invalid ${kind} document:`);
    for (const error of validate.errors) console.error(`  ${error.instancePath || "/"} ${error.message} ${JSON.stringify(error.params)}`);
    failed++;
  }
}
console.log(`json schema: ${files.length - sarif - failed} of ${files.length - sarif} documents valid (${sarif} SARIF logs left to the SARIF test)`);
process.exit(failed === 0 ? 0 : 1);
