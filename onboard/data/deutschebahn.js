// Deutsche Bahn portals: the long-distance trains' portal (status and trip) and the
// regional trains' portal (journey only).

// identifiers and platforms may come as numbers
function text(value) {
    return (value === undefined || value === null) ? undefined : String(value);
}

// the long-distance portal gives times as milliseconds since the epoch
function isoTime(ms) {
    if (ms === null || ms === undefined) {
        return undefined;
    }
    return new Date(ms).toISOString();
}

function parseICEStatus(status) {
    if (status.gpsStatus !== "VALID") {
        return {};
    }
    return {
        latitude: status.latitude,
        longitude: status.longitude,
        speed: status.speed,
        timestamp: isoTime(status.serverTime)
    };
}

function parseICETrip(response) {
    const trip = response.trip;
    let section = {
        mode: "PublicTransport",
        route: {
            line: {
                name: trip.trainType + " " + trip.vzn,
                mode: "LongDistanceTrain"
            },
            direction: trip.stopInfo ? trip.stopInfo.finalStationName : undefined
        },
        distance: trip.totalDistance,
        intermediateStops: []
    };

    for (const stop of trip.stops) {
        const station = stop.station || {};
        const coordinates = station.geocoordinates || {};
        const track = stop.track || {};
        const timetable = stop.timetable || {};
        let s = {
            stopPoint: {
                type: "Stop",
                name: station.name,
                latitude: coordinates.latitude,
                longitude: coordinates.longitude,
                identifier: {
                    ibnr: station.evaNr !== undefined && station.evaNr !== null ? text(station.evaNr).substr(0, 7) : undefined
                }
            },
            scheduledPlatform: text(track.scheduled),
            expectedPlatform: text(track.actual),
            scheduledDepartureTime: isoTime(timetable.scheduledDepartureTime),
            expectedDepartureTime: isoTime(timetable.actualDepartureTime),
            scheduledArrivalTime: isoTime(timetable.scheduledArrivalTime),
            expectedArrivalTime: isoTime(timetable.actualArrivalTime)
        };
        if (Array.isArray(stop.delayReasons)) {
            s.notes = stop.delayReasons.map(reason => reason.text);
        }
        if (stop.info && stop.info.status === 1 && stop.info.distanceFromStart === 0) {
            s.disruptionEffect = "NoService";
        }
        section.intermediateStops.push(s);
    }
    return { sections: [section] };
}

// the first of the texts that is there and not empty
function firstText(primary, fallback) {
    return (primary !== undefined && primary !== null && primary !== "") ? primary : fallback;
}

function parseZugportalTrip(journey) {
    let section = {
        mode: "PublicTransport",
        route: {
            line: {
                name: journey.name,
                mode: journey.type === "CITY_TRAIN" ? "RapidTransit" : "Train"
            }
        },
        notes: (journey.hims || []).map(him => firstText(him.captionHtml, him.caption)),
        intermediateStops: []
    };

    for (const stop of journey.stops) {
        const station = stop.station || {};
        const track = stop.track || {};
        let s = {
            stopPoint: {
                type: "Stop",
                name: station.name,
                identifier: {
                    ibnr: text(station.evaNo)
                }
            },
            scheduledPlatform: text(track.target),
            expectedPlatform: text(track.prediction)
        };
        if (station.position) {
            s.stopPoint.latitude = station.position.latitude;
            s.stopPoint.longitude = station.position.longitude;
        }
        if (stop.departureTime) {
            s.scheduledDepartureTime = stop.departureTime.target;
            s.expectedDepartureTime = stop.departureTime.predicted;
        }
        if (stop.arrivalTime) {
            s.scheduledArrivalTime = stop.arrivalTime.target;
            s.expectedArrivalTime = stop.arrivalTime.predicted;
        }
        if (stop.status === "Canceled" || stop.canceled === true) {
            s.disruptionEffect = "NoService";
        }
        s.notes = (stop.messages || [])
            .filter(message => message.type === "CUSTOMER_REASON")
            .map(message => firstText(message.textShort, message.text));
        section.intermediateStops.push(s);
    }
    return { sections: [section] };
}
