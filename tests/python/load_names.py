"""Loads each shader named on the command line with knobwright.load, in this process's
configuration, and prints one JSON array: for each name {"shader": its to_dict()}, or
{"error": [file, line, reason, str(error)]} when it raised LoadError."""

import json
import sys

import knobwright

outcomes = []
for name in sys.argv[1:]:
    try:
        outcomes.append({"shader": knobwright.load(name).to_dict()})
    except knobwright.LoadError as error:
        outcomes.append({"error": [error.file, error.line, error.reason, str(error)]})
json.dump(outcomes, sys.stdout)
