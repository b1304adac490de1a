// Passenger information portals of buses and trains (position and journey).

// identifiers and platforms may come as numbers
function text(value) {
    return (value === undefined || value === null) ? undefined : String(value);
}

function parsePosition(position) {
    return {
        latitude: position.latitude,
        longitude: position.longitude,
        speed: position.speed
    };
}

// the first of the display name's values, an array or an object of translations
function firstValue(values) {
    if (Array.isArray(values)) {
        return values[0];
    }
    if (values && typeof values === "object") {
        for (const key in values) {
            return values[key];
        }
    }
    return undefined;
}

function parseJourney(response) {
    let section = {
        mode: "PublicTransport",
        intermediateStops: []
    };

    for (const point of response.journey.calling_points) {
        const callingPoint = point.calling_point || {};
        const departure = callingPoint.departure_times || {};
        const arrival = callingPoint.arrival_times || {};
        section.intermediateStops.push({
            stopPoint: {
                type: "Stop",
                name: firstValue(point.display_name ? point.display_name.values : undefined),
                identifier: {
                    uic: callingPoint.id ? text(callingPoint.id.id) : undefined
                },
                timezone: callingPoint.timezone
            },
            scheduledDepartureTime: departure.scheduled_time,
            expectedDepartureTime: departure.actual_time,
            scheduledArrivalTime: arrival.scheduled_time,
            expectedArrivalTime: arrival.actual_time,
            scheduledPlatform: text(callingPoint.platform)
        });
    }
    return { sections: [section] };
}
