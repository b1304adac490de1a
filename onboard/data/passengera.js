// Train portals of two railways run by the same portal software.

function parseRealtime(data) {
    return {
        latitude: data.gpsLat,
        longitude: data.gpsLng,
        speed: data.speed,
        altitude: data.altitude
    };
}

function parseCurrent(connexion) {
    let section = {
        mode: "PublicTransport",
        route: {
            line: {
                name: connexion.name,
                mode: "LongDistanceTrain"
            }
        },
        intermediateStops: []
    };
    for (const time of connexion.connexionTimes || []) {
        const station = time.station || {};
        section.intermediateStops.push({
            stopPoint: {
                type: "Stop",
                name: station.name,
                latitude: station.gpsLat,
                longitude: station.gpsLng,
                locality: station.city ? station.city.name : undefined
            },
            scheduledDepartureTime: time.timeDeparture,
            scheduledArrivalTime: time.timeArrival
        });
    }
    return { sections: [section] };
}
