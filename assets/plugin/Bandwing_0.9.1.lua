-- Bandwing desk plugin 0.9.1 (stand-in carried by the application; the console's plugin is built apart)
local VERSION = "0.9.1"

local function main()
	Printf("Bandwing plugin " .. VERSION)
end

return main
