#!/usr/bin/python3
"""Parses every value of a "<name> | <value>" file with the authres package and prints one JSON array:
per value its method results (method, result, properties incl. reason) or the parser's error."""
import json
import sys

import authres


def normalised(value):
    return value.lower().strip("<>@")


def main(path):
    out = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, value = (part.strip() for part in line.split("|", 1))
            entry = {"name": name, "value": value}
            try:
                header = authres.AuthenticationResultsHeader.parse("Authentication-Results: " + value)
            except authres.core.SyntaxError as error:
                entry["error"] = str(error)
                out.append(entry)
                continue
            results = []
            for result in header.results:
                properties = {}
                if result.reason is not None:
                    properties["reason"] = normalised(result.reason)
                for prop in result.properties:
                    properties.setdefault(f"{prop.type}.{prop.name}".lower(), normalised(prop.value))
                results.append({"method": result.method.lower(), "result": result.result.lower(),
                                "properties": properties})
            entry["authserv_id"] = header.authserv_id.lower()
            entry["results"] = results
            out.append(entry)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
