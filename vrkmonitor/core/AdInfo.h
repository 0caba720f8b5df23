#pragma once
#include <string>

// One campaign of the service's banner list, and the picture the job window draws for it.
struct AdInfo {
    int id = 0;
    std::string code;
    std::string title;
    std::string url;  // the campaign's url followed by "?code=" and the code
    std::string image_url;
    int weigh = 0;  // kept, not used for the choice
    std::string localImagePath;
};
