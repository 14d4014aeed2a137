// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Validates CycloneDX JSON files against the published schema of the specVersion each declares,
// with the CycloneDX library's strict JSON validator (ajv, with the formats): the schemas are
// the library's copies of the published ones, so nothing is checked by hand here.
// Usage: node validate.cjs MODULES FILE...   (MODULES: the node_modules folder of npm ci)
'use strict'
const fs = require('fs')
const path = require('path')

async function main ([modules, ...files]) {
  if (!modules || files.length === 0) {
    console.error('usage: node validate.cjs MODULES FILE...')
    return 2
  }
  const { Validation } = require(path.join(path.resolve(modules), '@cyclonedx/cyclonedx-library'))
  let status = 0
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8')
    const version = JSON.parse(text).specVersion
    let errors
    try {
      errors = await new Validation.JsonStrictValidator(version).validate(text)
    } catch (error) {
      // The validator knows no schema for this version.
      if (!(error instanceof Validation.NotImplementedError)) throw error
      console.log(`${file}: INVALID: no published CycloneDX schema for version ${JSON.stringify(version)}`)
      status = 1
      continue
    }
    if (errors === null) {
      console.log(`${file}: valid CycloneDX ${version} (strict JSON schema)`)
    } else {
      console.log(`${file}: INVALID against the CycloneDX ${version} schema:`)
      console.log(JSON.stringify(errors, null, 2))
      status = 1
    }
  }
  return status
}

main(process.argv.slice(2)).then(code => { process.exitCode = code }, error => {
  console.error(error)
  process.exitCode = 2
})
