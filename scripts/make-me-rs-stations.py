#!/usr/bin/env python3
"""Builds the bundled station list of Serbia and Montenegro from an OpenStreetMap export.

Input: a GeoJSON file of railway stations and halts as points with their OSM tags
(such as an Overpass export). Output: a JSON array with one object per named station
or halt (in service, disused or abandoned) inside the list's extent, holding only the name keys the railway backends read
and the coordinates, under swapped keys ("longitude" holds the latitude and "latitude"
the longitude), as the backends expect.

Usage: make-me-rs-stations.py <stations.geojson> <me-rs.json>
Data (c) OpenStreetMap contributors, ODbL 1.0.
"""
import json
import re
import sys

KINDS = {"station", "halt"}
STATUS_KEYS = ("railway", "disused:railway", "abandoned:railway")
# the extent, to one decimal: the southern and western ends of the export are at 42.09 and 15.88
MIN_LON, MAX_LON = 15.85, 22.85
MIN_LAT, MAX_LAT = 42.05, 46.2
NAME_KEY = re.compile(r"^(name|int_name|alt_name|alt_name:en|name:[a-z]{2,3}(-[A-Z][a-z]{3})?)$")


def main(src, dst):
    with open(src, encoding="utf-8") as f:
        features = json.load(f)["features"]
    # Readers let the first station that claims a name keep it: stations in service come
    # first, then disused and abandoned ones, which operators' lists may still name.
    def status(props):
        for rank, key in enumerate(STATUS_KEYS):
            if props.get(key) in KINDS:
                return rank
        return None

    stations = []
    for feature in sorted(features, key=lambda f: (status(f.get("properties", {})) or 0, f.get("id", ""))):
        props = feature.get("properties", {})
        geometry = feature.get("geometry") or {}
        if status(props) is None or geometry.get("type") != "Point":
            continue
        lon, lat = geometry["coordinates"][:2]
        if not (MIN_LON <= lon <= MAX_LON and MIN_LAT <= lat <= MAX_LAT):
            continue
        names = {k: v.strip() for k, v in props.items() if NAME_KEY.match(k) and isinstance(v, str) and v.strip()}
        if not names:
            continue
        station = dict(sorted(names.items()))
        station["longitude"] = round(lat, 7)
        station["latitude"] = round(lon, 7)
        stations.append(station)
    with open(dst, "w", encoding="utf-8") as f:
        f.write("[\n")
        f.write(",\n".join(json.dumps(s, ensure_ascii=False, separators=(",", ":")) for s in stations))
        f.write("\n]\n")
    print(f"{len(stations)} stations written to {dst}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
