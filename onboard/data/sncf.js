// French railway's onboard portals (long-distance and intercity trains).

function parseGps(gps) {
    return {
        latitude: gps.latitude,
        longitude: gps.longitude,
        speed: gps.speed * 3.6, // m/s
        heading: gps.heading,
        altitude: gps.altitude
    };
}

function parseDetails(details) {
    let section = {
        mode: "PublicTransport",
        route: {
            line: {
                name: details.carrier + " " + details.number,
                mode: "LongDistanceTrain"
            }
        },
        intermediateStops: []
    };
    for (const stop of details.stops || []) {
        const coordinates = stop.coordinates || {};
        section.intermediateStops.push({
            stopPoint: {
                type: "Stop",
                name: stop.label,
                latitude: coordinates.latitude,
                longitude: coordinates.longitude,
                identifier: {
                    sncf: stop.code === undefined || stop.code === null ? undefined : String(stop.code)
                }
            },
            scheduledDepartureTime: stop.theoricDate,
            expectedDepartureTime: stop.realDate
        });
    }
    // the portal gives one time per stop: at the terminus it is the arrival
    const stops = section.intermediateStops;
    if (stops.length > 0) {
        let last = stops[stops.length - 1];
        last.scheduledArrivalTime = last.scheduledDepartureTime;
        last.expectedArrivalTime = last.expectedDepartureTime;
    }
    return { sections: [section] };
}
