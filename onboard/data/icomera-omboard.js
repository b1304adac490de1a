// Position answers of train Wi-Fi portals; every value comes as a string.

function parsePosition(position) {
    // below mode 2 there is no fix
    if (position.mode < 2) {
        return undefined;
    }
    return {
        latitude: position.latitude,
        longitude: position.longitude,
        speed: position.speed * 3.6, // m/s
        heading: position.cmg,
        altitude: position.altitude
    };
}
